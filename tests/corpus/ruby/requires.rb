require_relative 'lib/util'
require 'json'
require(name)
require("json")
require()
Kernel.require 'net/http'
load 'tasks.rb'
