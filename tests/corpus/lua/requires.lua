local socket = require 'socket'
local s2 = require('socket')
local s3 = require "socket"
local ab = require('a.b')
local m = require(modname)
require()
require('')
local long = require [[long.name]]
