package g;
import java.util.Enumeration;
import java.util.Iterator;
final class Iterators {
  static <T> Enumeration<T> asEnumeration(final Iterator<T> it) {
    return new Enumeration<T>() {
      public boolean hasMoreElements() { return it.hasNext(); }
      public T nextElement() { return it.next(); }
    };
  }
  static <T> Iterator<T> forEnumeration(final Enumeration<T> enumeration) {
    return null;
  }
  static void drain(Enumeration<String> enumeration) {
    while (enumeration.hasMoreElements()) enumeration.nextElement();
  }
  static void other(Runnable r) { r.run(); }
  static void mk() { Runnable x = new Runnable() { public void run() {} }; Thread t = new Thread() { public void run() {} }; }
}
