"""Arrays the library cannot take as they are are refused with a ValueError
that says what was expected; nothing is copied or converted."""
import numpy as np
import pytest

import camfx
from camfx import effects

W, H = 32, 24
GOOD = {
    "rgb24": lambda: np.zeros((H, W, 3), np.uint8),
    "yuy2": lambda: np.zeros((H, W, 2), np.uint8),
    "i420": lambda: np.zeros(W * H * 3 // 2, np.uint8),
}


def read_only(array):
    array.flags.writeable = False
    return array


def strided(array):
    wide = np.zeros(array.shape[:1] + (array.shape[1] * 2,) + array.shape[2:], np.uint8)
    return wide[:, ::2]


# entry point: (layout, call with the array under test, whether it writes the array)
CALLS = {
    "gray (in place)": ("rgb24", lambda a: effects.gray(a, layout="rgb24"), True),
    "relievo (in place)": ("yuy2", lambda a: effects.relievo(a, layout="yuy2"), True),
    "negative src": ("rgb24", lambda a: effects.negative(a, layout="rgb24"), False),
    "gauss out": ("rgb24", lambda a: effects.gauss(GOOD["rgb24"](), a), True),
    "frame picture": ("yuy2", lambda a: effects.frame(GOOD["yuy2"](), a, layout="yuy2"), False),
    "tracker": ("i420", lambda a: camfx.Tracker().detect(a, width=W, height=H, layout="i420"),
                False),
    "zoom state": ("yuy2", lambda a: camfx.Zoom().apply(a, [(5, 5, 4)], layout="yuy2"), True),
}

# bad array: (make it from a good one, error text expected), for every call
BAD = {
    "uint16": (lambda g: g.astype(np.uint16), "uint16"),
    "float32": (lambda g: g.astype(np.float32), "float32"),
    "int8": (lambda g: g.astype(np.int8), "int8"),
    "a list": (lambda g: g.tolist(), "expected a numpy array"),
}
FLAT_BAD = {
    "one byte short": (lambda g: g[:-1], "expected a"),
    "two-dimensional": (lambda g: g.reshape(2, -1), "expected a"),
}
NON_FLAT_BAD = {
    "fortran order": (np.asfortranarray, "not C-contiguous"),
    "strided view": (strided, "not C-contiguous"),
    "extra channel": (lambda g: np.zeros(g.shape[:2] + (g.shape[2] + 1,), np.uint8), "expected"),
}


def expected_shapes(layout):
    if layout == "i420":
        return f"({W * H * 3 // 2},)"
    return f"({H}, {W}, {3 if layout == 'rgb24' else 2})"


@pytest.mark.parametrize("call", CALLS)
def test_wrong_arrays_are_refused(call):
    layout, run, writes = CALLS[call]
    good = GOOD[layout]()
    bad = dict(BAD)
    bad.update(NON_FLAT_BAD if good.ndim > 1 else FLAT_BAD)
    if writes:
        bad["read-only"] = (read_only, "read-only")
    for kind, (make, text) in bad.items():
        array = make(GOOD[layout]())
        before = None if isinstance(array, list) else array.copy()
        with pytest.raises(ValueError) as error:
            run(array)
        message = str(error.value)
        assert text in message, f"{call}, {kind}: {message}"
        if kind != "a list" and "expected a C-contiguous" in message and good.ndim == 1:
            assert expected_shapes(layout) in message, message
        if before is not None:
            np.testing.assert_array_equal(array, before)
    run(good)  # and the good array is taken


@pytest.mark.parametrize("layout, array, message", [
    ("rgb24", np.zeros((H, W, 4), np.uint8), "(height, width, 3)"),
    ("yuy2", np.zeros((H, W * 2), np.uint8), "(height, width, 2)"),
    ("i420", np.zeros((25, W), np.uint8), "(height * 3 // 2, width)"),
])
def test_a_shape_that_does_not_fit_the_layout_names_the_shape_expected(layout, array, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")
                       .replace("*", r"\*")):
        effects.negative(array, layout=layout)


def test_the_expected_shape_is_named_for_the_size_given():
    with pytest.raises(ValueError, match=r"shape \(24, 32, 3\) or \(2304,\) for layout 'rgb24' "
                                         r"at 32x24, got uint16"):
        effects.gray(np.zeros((H, W, 3), np.uint16), layout="rgb24")
    with pytest.raises(ValueError, match=r"shape \(36, 32\) or \(1152,\).*got uint8 array of "
                                         r"shape \(1151,\)"):
        effects.gray(np.zeros(1151, np.uint8), layout="i420", width=W, height=H)


@pytest.mark.parametrize("call, message", [
    (lambda: effects.gray(np.zeros(100, np.uint8), layout="i420"), "needs width= and height="),
    (lambda: effects.gray(np.zeros((H, W, 3), np.uint8), layout="rgb24", width=W + 1),
     "width=33 does not match"),
    (lambda: effects.gray(np.zeros((H, W, 3), np.uint8), layout="rgb"), "unknown effect layout"),
    (lambda: camfx.Tracker().detect(np.zeros((H, W, 3), np.uint8), layout="rgb24"),
     "unknown tracking layout"),
    (lambda: effects.gauss(np.zeros((H, W, 2), np.uint8), layout="yuy2"), "'rgb24' only"),
    (lambda: effects.negative(np.zeros((H, W, 3), np.uint8), np.zeros((H, W + 1, 3), np.uint8),
                              layout="rgb24"), "like the first one"),
    (lambda: effects.resize(np.zeros((H, W, 3), np.uint8), layout="rgb24", percent=101),
     "percent must lie in 0..100"),
    (lambda: effects.resize(np.zeros((H, W, 3), np.uint8), layout="rgb24", percent=50, left=17),
     "left must lie in 0..16"),
    (lambda: effects.zoom(np.zeros((H, W, 3), np.uint8), layout="rgb24", percent=49),
     "percent must lie in 50..100"),
    (lambda: effects.wave(np.zeros((H, W, 3), np.uint8), layout="rgb24", amplitude=24),
     "amplitude must lie in -23..23"),
    (lambda: effects.animate(np.zeros((H, W, 3), np.uint8), np.zeros((H + 1, W, 3), np.uint8),
                             layout="rgb24"), "sprite_height must lie in 1..24"),
    (lambda: camfx.magnify(np.zeros((W + 1) * H * 3 // 2, np.uint8), layout="i420", width=W + 1,
                           height=H, src_cx=0, src_cy=0, percent=100), "even width"),
    (lambda: camfx.Zoom(width=0).apply(np.zeros((H, W, 2), np.uint8), [], layout="yuy2"),
     "width must lie in 1"),
    (lambda: camfx.Zoom().apply(np.zeros((H, W, 2), np.uint8), [(1, 1, 1)] * 11, layout="yuy2"),
     "at most 10 faces"),
    (lambda: camfx.Zoom(mode="largest"), "unknown zoom mode"),
    (lambda: camfx.seed(-1), "seed must lie in"),
])
def test_wrong_arguments_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("name", ["gauss", "contour", "edge", "resize", "zoom", "wave", "grid",
                                  "blow", "auto"])
def test_effects_that_read_neighbours_refuse_an_out_overlapping_src(name):
    layout = "rgb24"
    src = np.zeros((H, W, 3), np.uint8)
    with pytest.raises(ValueError, match="cannot write into src itself"):
        getattr(effects, name)(src, src, layout=layout)
    flat = np.zeros(W * H * 3 + 3, np.uint8)
    with pytest.raises(ValueError, match="overlaps src"):
        getattr(effects, name)(flat[:-3], flat[3:], layout=layout, width=W, height=H)


def test_frame_out_must_not_overlap_live_or_the_picture():
    live, picture = np.zeros((H, W, 3), np.uint8), np.zeros((H, W, 3), np.uint8)
    with pytest.raises(ValueError, match="overlaps picture"):
        effects.frame(live, picture, picture, layout="rgb24")
    with pytest.raises(ValueError, match="cannot write into live itself"):
        effects.frame(live, picture, live, layout="rgb24")


def test_read_only_sources_are_read_without_a_copy():
    src = read_only(np.full((H, W, 3), 10, np.uint8))
    out = effects.negative(src, layout="rgb24")
    assert out.flags.writeable and (out == 245).all()
    assert camfx.Tracker().detect(read_only(np.zeros((H, W, 2), np.uint8)), layout="uyvy") == []
