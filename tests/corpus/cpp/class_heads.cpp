/*
 * Macros stand between the class keyword and the class name, combined with bases, final, an
 * attribute and nesting.
 */
#define LIB_EXPORT
#define EXPORT_API(x)
namespace store {

class LIB_EXPORT Builder {
 public:
  Builder();
  bool ok() const;
  virtual void Finish() = 0;
 private:
  int count_;
  Status status_;
};

struct LIB_EXPORT Options : public Base {
  void Check() const;
};

class LIB_EXPORT Table final : public Base, private Mixin {
  Table(int n) {}
};

class EXPORT_API(store) [[nodiscard]] Status {
  static Status OK();
};

class Outer {
  class LIB_EXPORT Inner {
    void touch();
  };
};

}  // namespace store

// Here struct only names a type: st is a variable.
struct stat st;
struct point make(void) { return origin(); }
