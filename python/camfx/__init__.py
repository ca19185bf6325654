"""camfx: real-time video effects, a fixed-point face detector and a
face-following zoom, over numpy frames.

- ``camfx.effects``: the nineteen effects (``camfx.effects.gray(frame,
  layout="rgb24")``, ...).
- ``camfx.Tracker``: ``Tracker().detect(frame, layout="i420")`` gives a list
  of ``Face(cx, cy, size)``.
- ``camfx.Zoom``: the zoom state that follows the faces from frame to frame;
  ``camfx.magnify`` zooms a frame around a point.
- ``camfx.seed``: reseeds the random numbers of the random effects.

Frames are C-contiguous ``uint8`` numpy arrays of exactly their layout's
size, never copied: anything else raises ValueError naming the shape
expected. Every call releases the GIL while the library works.
"""
from __future__ import annotations

from camfx import effects
from camfx._frames import EFFECT_LAYOUTS, TRACK_LAYOUTS, check_size
from camfx._lib import lib as _library
from camfx.tracking import Face, Tracker, Zoom, magnify

__all__ = ["effects", "Face", "Tracker", "Zoom", "magnify", "seed", "EFFECT_LAYOUTS",
           "TRACK_LAYOUTS"]
__version__ = "0.1.0"


def seed(value: int) -> None:
    """Reseeds the library's random number generator (0..2**32-1).

    ``diffuse``, ``wave``, ``grid`` and ``blow`` share this one generator in
    the whole process; it starts from seed 1 when the package loads.
    """
    _library.camfx_srand(check_size("seed", value, 0, 2**32 - 1))
