$version: "2"
namespace example.weather

use aws.api#arn

@references([{resource: City}])
structure Forecast with [Located] {
  @required
  city: CityId
  name: String
  other: smithy.api#String
  count: Integer
  ref: example.weather#CityId
  member: CityId$id
}

string CityId

operation GetForecast {
  input: GetForecastInput
  output := { chance: Float }
  errors: [NoSuchResource]
}

service Weather {
  version: "1"
  operations: [GetForecast]
}

list Names {
  member: Name
}

union Either {
  a: Forecast
}

enum Sky {
  CLEAR
  CLOUDY
}

apply Forecast @documentation("about CityId")
