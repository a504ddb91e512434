import 'dart:async';
import 'package:ui/ui.dart' as ui;
import 'b.dart' show helper;
import 'stub.dart' if (dart.library.io) 'io.dart' if (dart.library.html) 'web.dart';
export 'src/api.dart';
part 'part.dart';

void go() {
  ui.render();
}
