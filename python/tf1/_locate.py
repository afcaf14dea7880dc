"""Where the package finds its libraries: the plug-in and the engine."""
import os
from pathlib import Path


def _installed_library_dir(here):
    """The library directory of an installed tree (written by the install), else None."""
    try:
        from ._installed import LIBRARY_DIR
    except ImportError:
        return None
    return here / LIBRARY_DIR


def candidates(name, variable):
    """The file named by the environment variable, else the one shipped in
    this package, else the build tree's, else the installed one."""
    env = os.environ.get(variable)
    if env:
        return [Path(env)]
    here = Path(__file__).resolve().parent
    found = [here / name, here.parent.parent / "build" / "default" / "bin" / name]
    installed = _installed_library_dir(here)
    if installed is not None:
        found.append(installed / name)
    return found


def locate(name, variable, what):
    """The first candidate that exists, resolved; OSError naming them all."""
    tried = candidates(name, variable)
    for path in tried:
        if path.is_file():
            return path.resolve()
    listed = ", ".join(str(p) for p in tried)
    raise OSError(f"cannot find the {what} (tried {listed}); set {variable} to its path")
