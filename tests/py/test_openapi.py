"""The openapi plugin through vux.analyze: documents chosen by their content, YAML or JSON,
OpenAPI 3 or Swagger 2; section entries and operations are callables and each "$ref" an
edge to the entry it names."""
from graph_rows import analyze, declarations, edge_pairs

PETS_API = """\
    openapi: 3.0.0
    paths:
      /pets:
        get:
          operationId: listPets
          responses:
            '200':
              content:
                application/json:
                  schema:
                    $ref: '#/components/schemas/Pet'
        post:
          summary: add one
    components:
      schemas:
        Pet:
          type: object
    """


def test_openapi_document_is_chosen_by_content_and_links_an_operation_to_its_schema(tmp_path):
    g = analyze(tmp_path, {"api.yaml": PETS_API, "other.yaml": "foo: 1\n"})
    assert declarations(g, "openapi") == {
        ("Pet", "schema Pet"),
        ("listPets", "operation listPets"),
        ("POST /pets", "operation POST /pets"),
    }
    assert {c.qualified_name for c in g.callables} == {"Pet", "listPets", "POST /pets"}
    assert [f.path.name for f in g.files if f.detected_via == "content:openapi"] == ["api.yaml"]
    assert edge_pairs(g) == {("listPets", "Pet")}


def test_json_and_swagger_documents_read_like_yaml(tmp_path):
    g = analyze(tmp_path, {
        "api.json": """\
            {"openapi": "3.1.0",
             "paths": {"/orders": {"get": {"operationId": "getOrders",
               "responses": {"200": {"$ref": "#/components/responses/Orders"}}}}},
             "components": {"responses": {"Orders": {"description": "all"}}}}
            """,
        "old.yaml": """\
            swagger: "2.0"
            definitions:
              Item: {}
              Order:
                properties:
                  item: {$ref: '#/definitions/Item'}
            """,
    })
    assert declarations(g, "openapi") == {
        ("Orders", "response Orders"),
        ("getOrders", "operation getOrders"),
        ("Item", "schema Item"),
        ("Order", "schema Order"),
    }
    assert edge_pairs(g) == {("getOrders", "Orders"), ("Order", "Item")}


def test_a_document_longer_than_32767_lines_is_read_whole(tmp_path):
    # Positions past row 32767 once wrapped in the YAML scanner and turned the whole
    # document into one error.
    paths = "".join(f"  /p{i}:\n    get:\n      operationId: op{i}\n" for i in range(12000))
    g = analyze(tmp_path, {"big.yaml": "openapi: 3.0.0\npaths:\n" + paths
                           + "components:\n  schemas:\n    Last:\n      $ref: '#/components/schemas/Last'\n"})
    [f] = g.files
    assert f.parse_status == "ok"
    names = [c.qualified_name for c in g.callables]
    assert len(names) == 12001 and names[0] == "Last" and names[-1] == "op11999"
    assert edge_pairs(g) == {("Last", "Last")}
