"""`python -m vux`: the vux command."""

import sys

from .cli import main

sys.exit(main())
