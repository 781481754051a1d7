"""The release machinery's tests import its package from packaging/, as its
launcher does."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging"))
