"""The graphql plugin through vux.analyze: every type definition a callable, the named types
written inside it edges to those types, within a file and across files; no descriptor link
comes out of a GraphQL type, whose name has no owner to name a service."""
from graph_rows import analyze, declarations, descriptor_links, edge_pairs


def test_graphql_types_use_each_other_and_builtin_scalars_are_not_calls(tmp_path):
    g = analyze(tmp_path, {"schema.graphql": """\
        type Query { user(id: ID!): User }
        type User { name: String }
        """})
    assert declarations(g, "graphql") == {("Query", "type Query"), ("User", "type User")}
    assert edge_pairs(g) == {("Query", "User")}
    assert [u["name"] for u in g.to_dict()["unresolved"]] == []


def test_graphql_types_across_files(tmp_path):
    g = analyze(tmp_path, {
        "query.graphql": "type Query { posts: [Post!]! search: Result }\n",
        "post.gql": "type Post { at: DateTime }\nscalar DateTime\nunion Result = Post\n",
    })
    assert edge_pairs(g) == {("Query", "Post"), ("Query", "Result"), ("Post", "DateTime"), ("Result", "Post")}


def test_graphql_types_have_no_owner_so_they_link_to_no_implementation(tmp_path):
    g = analyze(tmp_path, {
        "schema.graphql": "type Query { user: User }\ntype User { name: String }\n",
        "resolvers.py": """\
            class QueryResolver:
                def user(self): ...
                def Query(self): ...
            """,
    })
    assert descriptor_links(g) == []
    assert ("Query", "User") in edge_pairs(g)
