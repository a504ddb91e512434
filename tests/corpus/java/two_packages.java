package first;
package second;
class K { void m() {} }
