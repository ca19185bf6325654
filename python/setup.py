"""Builds the camfx shared library with CMake and bundles it in the wheel.

The package calls the library through ctypes, so the wheel holds no Python
extension module: it is tagged py3-none-<platform>, one wheel per platform
for every Python 3. Set CAMFX_LIBRARY to bundle a library built elsewhere
instead, and CAMFX_CMAKE_BUILD_DIR to choose CMake's build folder.
"""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent
LIBRARY_NAMES = {"linux": "libcamfx.so", "darwin": "libcamfx.dylib", "win32": "camfx.dll"}


def build_library() -> pathlib.Path:
    prebuilt = os.environ.get("CAMFX_LIBRARY")
    if prebuilt:
        return pathlib.Path(prebuilt)
    build_dir = pathlib.Path(os.environ.get("CAMFX_CMAKE_BUILD_DIR", HERE / "build" / "cmake"))
    subprocess.check_call(["cmake", "-S", str(SOURCE), "-B", str(build_dir),
                           "-DCMAKE_BUILD_TYPE=Release", "-DCAMFX_BUILD_TESTS=OFF",
                           "-DCAMFX_BUILD_BENCH=OFF", "-DCAMFX_BUILD_TOOLS=OFF"])
    jobs = os.environ.get("CAMFX_JOBS", str(os.cpu_count() or 2))
    subprocess.check_call(["cmake", "--build", str(build_dir), "-j", jobs,
                           "--target", "camfx_shared"])
    return build_dir / LIBRARY_NAMES.get(sys.platform, "libcamfx.so")


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = build_library().resolve()
        target = pathlib.Path(self.build_lib) / "camfx" / LIBRARY_NAMES.get(sys.platform, "libcamfx.so")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library, target)


class LibraryDistribution(Distribution):
    # A platform wheel (files in platlib), though no extension is compiled.
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    # ctypes ties the wheel to the platform only, not to a Python version.
    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(packages=["camfx"], package_data={"camfx": ["py.typed"]}, distclass=LibraryDistribution,
      cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel})
