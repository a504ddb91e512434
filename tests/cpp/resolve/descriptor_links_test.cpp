/*
 * Checks resolve_descriptors, which links rpc-style declarations in descriptor languages such as
 * proto, smithy and graphql to methods in ordinary source files. Each test builds a HandGraph by
 * registering files with a language id, adding callables to them, and running the resolver on the
 * graph. Most results are then flattened to source and target names by pairs and compared as
 * ordered vectors, so a missing, extra, repeated or reordered edge fails the test. A link needs an
 * equal method name and an owner that contains the service name, both ignoring ASCII case.
 */
#include "resolve/descriptor_links.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hand_graph.h"

namespace vux {
namespace {

using testing::Def;
using testing::HandGraph;
constexpr auto Method = CallableFactKind::InherentMethod;

using Pair = std::pair<std::string, std::string>;

// Keeps edge order and duplicates, so comparing the result also checks the order in which the
// resolver emits edges.
std::vector<Pair> pairs(const HandGraph& h, const std::vector<CallEdge>& edges) {
  std::vector<Pair> out;
  for (const CallEdge& e : edges) out.emplace_back(h.name_of(e.src), h.name_of(e.dst));
  return out;
}

TEST(DescriptorLinks, NoDescriptorCallablesNoEdges) {
  HandGraph h;
  EXPECT_TRUE(resolve_descriptors(h.graph).empty());
  // A lone implementation yields nothing, because edges start only from callables in descriptor
  // files.
  size_t py = h.file("s.py", "python");
  h.def(py, "GreeterServicer.SayHello", {.kind = Method});
  EXPECT_TRUE(resolve_descriptors(h.graph).empty());
}

TEST(DescriptorLinks, RpcLinksToSameNamedMethodsWhoseOwnerNamesTheService) {
  HandGraph h;
  size_t proto = h.file("hello.proto", "proto");
  size_t go = h.file("server.go", "go");
  size_t py = h.file("server.py", "python");
  // The start offset is set explicitly because the edge's site_byte is checked against it below.
  CallableId rpc = h.def(proto, "helloworld.Greeter.SayHello", {.start = 40});
  h.def(go, "main.greeterServer.SayHello", {.kind = Method});
  h.def(py, "GreeterServicer.sayhello", {.kind = Method});
  // The service name may sit anywhere in the owner: "MyGreeterImpl" contains "Greeter" in the
  // middle. The package "helloworld" plays no part in the match.
  h.def(py, "MyGreeterImpl.SAYHELLO", {.kind = Method});
  h.def(py, "SayHello");                           // no owner
  h.def(py, "GreeterServicer.say_hello", {.kind = Method});  // another name
  // The method name must match as a whole; sharing the prefix "SayHello" is not enough.
  h.def(py, "GreeterServicer.SayHelloAsync", {.kind = Method});
  h.def(py, "Server.SayHello", {.kind = Method});            // the owner does not name the service
  h.def(py, "Impl.SayHello", {.kind = Method});
  std::vector<CallEdge> edges = resolve_descriptors(h.graph);
  EXPECT_EQ(pairs(h, edges), (std::vector<Pair>{{"helloworld.Greeter.SayHello", "main.greeterServer.SayHello"},
                                                {"helloworld.Greeter.SayHello", "GreeterServicer.sayhello"},
                                                {"helloworld.Greeter.SayHello", "MyGreeterImpl.SAYHELLO"}}));
  // The edge site is the rpc declaration itself, so line and byte are compared with the source
  // node and not with the implementation.
  const CallableNode& node = h.graph.callables.find(rpc)->second;
  for (const CallEdge& e : edges) {
    EXPECT_EQ(e.via, Via::of(Via::Kind::Descriptor, "grpc"));
    EXPECT_EQ(e.confidence, Confidence::Low);
    EXPECT_EQ(e.resolver, "descriptor-linker");
    EXPECT_EQ(e.weight, 1u);
    EXPECT_EQ(e.site_line, node.start_line);
    EXPECT_EQ(e.site_byte, 40u);
  }
}

// Every case meets the same implementation, GreeterImpl.SayHello, so the outcome depends only on
// the descriptor's language and qualified name. "ns:Greeter" and "Greeter<T>" link only if the
// service is cut down to "Greeter", since "GreeterImpl" contains neither longer form. With "ns:."
// nothing is left after the colon, and an empty service name would otherwise be contained in any
// owner.
TEST(DescriptorLinks, ServiceNamesAndFamilies) {
  struct Case {
    const char* language;
    const char* qualified;
    const char* family;  // empty: no edge
  } cases[] = {
      {"proto", "pkg.Greeter.SayHello", "grpc"},
      {"smithy", "example.Greeter.SayHello", "smithy"},
      {"graphql", "Greeter.SayHello", "graphql"},
      {"proto", "ns:Greeter.SayHello", "grpc"},
      {"proto", "SayHello", ""},         // no owner part
      {"proto", "ns:.SayHello", ""},     // the owner ends in ':'
      {"proto", "Greeter<T>.SayHello", "grpc"},
      {"Proto", "Greeter.SayHello", ""},  // language ids compare exactly
  };
  for (const Case& c : cases) {
    HandGraph h;
    // The extension is deliberately neutral: the language id passed here selects the family.
    size_t d = h.file("api.x", c.language);
    size_t py = h.file("impl.py", "python");
    h.def(d, c.qualified);
    h.def(py, "GreeterImpl.SayHello", {.kind = Method});
    std::vector<CallEdge> edges = resolve_descriptors(h.graph);
    if (*c.family == '\0') {
      EXPECT_TRUE(edges.empty()) << c.qualified;
      continue;
    }
    // ASSERT stops the test on a wrong count, so edges[0] below is not read from an empty vector.
    ASSERT_EQ(edges.size(), 1u) << c.qualified;
    EXPECT_EQ(edges[0].via.family, c.family) << c.qualified;
  }
}

TEST(DescriptorLinks, TargetsLeaveOutDescriptorsSyntheticAndTraitImplementations) {
  HandGraph h;
  size_t proto = h.file("a.proto", "proto");
  size_t gql = h.file("b.graphql", "graphql");
  size_t rs = h.file("c.rs", "rust");
  h.def(proto, "Greeter.SayHello");
  // Its owner contains "Greeter", so it would match the proto rpc if descriptors could be targets.
  // As a source it finds nothing, because no owner here contains "GreeterType".
  h.def(gql, "GreeterType.SayHello");  // a descriptor itself: a source, never a target
  // The owner text contains "Greeter" and the method name is equal, so only the trait
  // implementation form keeps this one out.
  h.def(rs, "<GreeterImpl as Greeter>::SayHello", {.kind = Method});
  h.def(rs, "GreeterStub.SayHello", {.kind = Method, .synthetic = true});
  // The owner is also split off at "::", not just at a dot.
  h.def(rs, "GreeterImpl::SayHello", {.kind = Method});
  EXPECT_EQ(pairs(h, resolve_descriptors(h.graph)),
            (std::vector<Pair>{{"Greeter.SayHello", "GreeterImpl::SayHello"}}));
}

TEST(DescriptorLinks, OnlyAsciiLettersFold) {
  HandGraph h;
  size_t proto = h.file("a.proto", "proto");
  size_t py = h.file("b.py", "python");
  h.def(proto, "Ärger.Größe");
  h.def(py, "ärgerImpl.Größe", {.kind = Method});  // 'ä' is not 'Ä'
  h.def(py, "ÄrgerImpl.größe", {.kind = Method});
  // G, R and E fold to match, while the bytes of "ö" and "ß" are already identical to those in the
  // descriptor.
  h.def(py, "MeinÄrger.GRößE", {.kind = Method});
  h.def(py, "ÄrgerImpl.GRÖßE", {.kind = Method});  // 'Ö' is not 'ö'
  EXPECT_EQ(pairs(h, resolve_descriptors(h.graph)),
            (std::vector<Pair>{{"Ärger.Größe", "ÄrgerImpl.größe"}, {"Ärger.Größe", "MeinÄrger.GRößE"}}));
}

TEST(DescriptorLinks, EarlierDescriptorsFirstImplementationsInGraphOrder) {
  HandGraph h;
  size_t py = h.file("impl.py", "python");
  size_t a = h.file("a.proto", "proto");
  size_t b = h.file("b.proto", "proto");
  // GreeterB is added before GreeterA so that insertion order differs from alphabetical order; the
  // expected edges follow insertion.
  h.def(py, "GreeterB.Hello", {.kind = Method});
  h.def(py, "GreeterA.hello", {.kind = Method});
  h.def(py, "Other.Bye", {.kind = Method});
  h.def(a, "v1.Greeter.Hello");
  // Separates the two Hello rpcs, showing that edges are grouped by descriptor and not by
  // implementation. The owner "Other" equals the service name exactly, which also counts as
  // containing it.
  h.def(a, "v1.Other.Bye");
  h.def(b, "v2.Greeter.Hello");  // the same rpc in another file gets its own edges
  EXPECT_EQ(pairs(h, resolve_descriptors(h.graph)), (std::vector<Pair>{{"v1.Greeter.Hello", "GreeterB.Hello"},
                                                                       {"v1.Greeter.Hello", "GreeterA.hello"},
                                                                       {"v1.Other.Bye", "Other.Bye"},
                                                                       {"v2.Greeter.Hello", "GreeterB.Hello"},
                                                                       {"v2.Greeter.Hello", "GreeterA.hello"}}));
}

}  // namespace
}  // namespace vux
