"""The README's example and the Dask batch example run as users run them."""
import json
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
from PIL import Image

import camfx
from conftest import PHOTO, REPO

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def run(*args):
    done = subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_zoom_photo_example_writes_the_zoomed_picture(tmp_path):
    out = tmp_path / "zoomed.png"
    printed = run(EXAMPLES / "zoom_photo.py", PHOTO, out)
    assert "Face(cx=" in printed
    zoomed, photo = Image.open(out), Image.open(PHOTO)
    assert zoomed.size == photo.size
    assert not np.array_equal(np.asarray(zoomed), np.asarray(photo.convert("RGB")))
    # The README shows this very program (as an indented code block).
    example = textwrap.indent((EXAMPLES / "zoom_photo.py").read_text(), "    ")
    assert example in (REPO / "README.md").read_text()


def test_dask_batch_writes_the_faces_of_every_file_to_one_json(tmp_path):
    folder = tmp_path / "photos"
    folder.mkdir()
    photo = Image.open(PHOTO).convert("RGB")
    photo.save(folder / "full.jpg")
    photo.resize((photo.width // 2, photo.height // 2)).save(folder / "half.png")
    photo.transpose(Image.Transpose.FLIP_LEFT_RIGHT).save(folder / "mirrored.jpeg")
    Image.fromarray(np.random.default_rng(5).integers(0, 256, (120, 160, 3), dtype=np.uint8)) \
        .save(folder / "noise.png")
    (folder / "notes.txt").write_text("not a picture\n")
    out = tmp_path / "faces.json"

    run(EXAMPLES / "faces_to_json.py", folder, out)

    results = json.loads(out.read_text())
    assert [pathlib.Path(r["file"]).name for r in results] == \
        ["full.jpg", "half.png", "mirrored.jpeg", "noise.png"]
    tracker = camfx.Tracker()
    for result in results:
        luma = np.asarray(Image.open(result["file"]).convert("L"))
        h, w = luma.shape
        frame = np.concatenate([luma.ravel(), np.full(luma.size // 2, 128, np.uint8)])
        faces = tracker.detect(frame, width=w, height=h, layout="i420")
        assert (result["width"], result["height"]) == (w, h)
        assert result["faces"] == [face._asdict() for face in faces]
    assert sum(len(r["faces"]) for r in results) >= 3
