using System.Text;
using static System.Console;
using Json = Vendor.Serialization.Json;
global using System;

namespace Flat;

class K { void R() { } }
