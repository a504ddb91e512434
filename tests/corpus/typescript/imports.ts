import type { T } from './t';
import { type U, v } from './uv';
import x = require('m');
import d from './d';
export type { W } from './w';
const fs = require('fs');
