"""Finds the faces in every picture of a folder on a Dask cluster and writes
them all to one JSON file.

    python3 faces_to_json.py PHOTOS/ faces.json [SCHEDULER]

Without SCHEDULER it starts a local cluster of worker processes; with the
address of a running scheduler (tcp://host:8786) the same code runs on its
workers, which need camfx, numpy and Pillow installed and the folder at the
same path.
"""
import json
import pathlib
import sys

import dask.bag
import numpy as np
from distributed import Client, LocalCluster, WorkerPlugin, get_worker
from PIL import Image

import camfx


class OneTrackerPerWorker(WorkerPlugin):
    """Gives every worker its own camfx.Tracker when it starts."""

    def setup(self, worker):
        worker.camfx_tracker = camfx.Tracker()


def faces_in(path):
    luma = np.asarray(Image.open(path).convert("L"))  # BT.601 luma as the I420 Y plane
    height, width = luma.shape
    frame = np.concatenate([luma.ravel(), np.full(luma.size // 2, 128, np.uint8)])
    faces = get_worker().camfx_tracker.detect(frame, width=width, height=height, layout="i420")
    return {"file": path, "width": width, "height": height,
            "faces": [face._asdict() for face in faces]}


def main(folder, out, scheduler=None):
    paths = sorted(str(p) for p in pathlib.Path(folder).iterdir()
                   if p.suffix.lower() in (".jpg", ".jpeg", ".png"))
    cluster = None if scheduler else LocalCluster(n_workers=2, threads_per_worker=1)
    with Client(scheduler or cluster) as client:
        client.register_worker_plugin(OneTrackerPerWorker(), name="camfx-tracker")
        results = dask.bag.from_sequence(paths, partition_size=4).map(faces_in).compute()
    if cluster is not None:
        cluster.close()
    pathlib.Path(out).write_text(json.dumps(results, indent=1) + "\n")
    print(f"{len(results)} pictures, {sum(len(r['faces']) for r in results)} faces: {out}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
