"""The package from this checkout, and the plug-in from TF1_LIBRARY (set by ctest)."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))


def pytest_configure(config):
    if not os.environ.get("TF1_LIBRARY"):
        raise pytest.UsageError("TF1_LIBRARY is not set: run these tests through ctest")
