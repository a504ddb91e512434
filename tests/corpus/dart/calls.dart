void run(List<int> items, Widget view) {
  print(items);
  items.add(1);
  view.layer.draw();
  this.paint();
  super.paint();
  build().render();
  items.where(isOk).map((x) => x * 2).toList();
  make()();
  Foo<int>(1);
  view?.close();
  items
    ..add(2)
    ..clear();
}
