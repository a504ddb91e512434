"""The openapi plugin through vux.analyze: documents chosen by their content, YAML or JSON,
OpenAPI 3 or Swagger 2; section entries and operations are callables and each "$ref" an
edge to the entry it names."""
from graph_rows import analyze, edge_rows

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


def callables(graph):
    return {(c.qualified_name, c.signature_hint) for c in graph.callables if c.language == "openapi"}


def edges(graph):
    return {(src, dst) for src, dst, *_ in edge_rows(graph)}


def test_openapi_document_is_chosen_by_content_and_links_an_operation_to_its_schema(tmp_path):
    g = analyze(tmp_path, {"api.yaml": PETS_API, "other.yaml": "foo: 1\n"})
    assert callables(g) == {
        ("Pet", "schema Pet"),
        ("listPets", "operation listPets"),
        ("POST /pets", "operation POST /pets"),
    }
    assert {c.qualified_name for c in g.callables} == {"Pet", "listPets", "POST /pets"}
    assert [f.path.name for f in g.files if f.detected_via == "content:openapi"] == ["api.yaml"]
    assert edges(g) == {("listPets", "Pet")}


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
    assert callables(g) == {
        ("Orders", "response Orders"),
        ("getOrders", "operation getOrders"),
        ("Item", "schema Item"),
        ("Order", "schema Order"),
    }
    assert edges(g) == {("getOrders", "Orders"), ("Order", "Item")}
