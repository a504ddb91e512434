"""The smithy plugin through vux.analyze: every shape a callable named by its shape id, the
shapes its body names edges to them, and the descriptor link from an operation to the
methods that implement it."""
from graph_rows import analyze, declarations, descriptor_links, edge_pairs


def test_smithy_shapes_are_named_by_shape_id_and_use_each_other(tmp_path):
    g = analyze(tmp_path, {"weather.smithy": """\
        namespace example.weather
        structure Forecast { city: CityId }
        string CityId
        """})
    assert declarations(g, "smithy") == {
        ("example.weather#Forecast", "structure Forecast"),
        ("example.weather#CityId", "simple_shape CityId"),
    }
    assert edge_pairs(g) == {("example.weather#Forecast", "example.weather#CityId")}


def test_smithy_operation_links_to_the_methods_that_implement_it(tmp_path):
    # The service name of a shape id is read like any qualified name's owner: for
    # "example.weather#GetForecast" it is "example".
    g = analyze(tmp_path, {
        "weather.smithy": """\
            namespace example.weather
            operation GetForecast { input: GetForecastInput }
            structure GetForecastInput {}
            """,
        "handler.py": """\
            class ExampleWeatherHandler:
                def getforecast(self, request): ...

            class Server:
                def GetForecast(self, request): ...
            """,
    })
    assert descriptor_links(g) == [
        ("example.weather#GetForecast", "handler.ExampleWeatherHandler.getforecast", "smithy", "low",
         "descriptor-linker"),
    ]
    assert ("example.weather#GetForecast", "example.weather#GetForecastInput") in edge_pairs(g)
