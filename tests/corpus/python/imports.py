import numpy as np
import os, sys
import a.b as c, d
from . import views
from ..models import (User,
    Group,)
from pkg import *
from .x import a as b, c
from m import a, \
    b
from .import x
from __future__ import annotations
