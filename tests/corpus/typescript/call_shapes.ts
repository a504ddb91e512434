f<number>(g());
a.b<T>(h());
f /* c */ (x());
a /* c */ .b(y());
a?.b<T>(w());
new Map<string, number>(z());
new Set;
tag<T>`t${v()}`;
