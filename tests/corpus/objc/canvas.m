#import <Foundation/Foundation.h>
#import "Canvas.h"
#include "legacy.h"
@interface Canvas : NSObject
- (void)draw;
+ (instancetype)sharedInstance;
- (id)init;
- (id)initWithFrame:(int)frame color:(int)color;
@end
@implementation Canvas
- (void)draw {
  [self reload];
  [[Palette shared] pick:1 from:2];
}
+ (instancetype)sharedInstance { return nil; }
- (id)init { return self; }
- (id)initWithFrame:(int)frame color:(int)color { return [self init]; }
int main(int argc, char **argv) { return 0; }
char *dup(const char *s) { return 0; }
@end
@protocol Tappable
- (void)tap;
@end
