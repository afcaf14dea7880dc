"""A Python script (the coverage tool, an example's maker) loaded as a module,
so that a benchmark uses its simulations and constants instead of copies."""
import importlib.util


def load_script(path, name):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module
