use std::{fs, io::{self, Read as R}, *};
use a::b as c;
use {x, y};
pub(crate) use inner::thing;
pub use crate::net::{Client as NetClient, Server, helpers::*};
use a::{self as m};
use a::{b,,c,};
use broken::{one, two;
