#!/usr/bin/env python3
"""Writes the built-in scenes, content/scenes/<Name>.txt, in the scene line format.

Every building is stacked by a small "drop" placer: a block falls straight down onto the highest
thing below it (the ground circle or a block already placed) and stops 0.002 above it, and blocks
side by side keep 0.002 apart. Tall parts are laid in bonded courses (the joints of one course
over the middle of the blocks below), because loose single columns creep apart under the strong
pull. Narrow buildings stand on a foundation slab, which gives them a level floor on the curved
island; the widest (Wall, Pyramid, Bridge, Crate Stack) stand on the ground itself and follow its
curve, which keeps every block square to the pull.

The placer's poses are only a start: loaded as they are, the stacks sink into their contacts (the
physics keeps a small overlap per contact) and the score would start above zero. The texts are
therefore baked: smashwick-bake (app/bake) loads each one into the game's real world, lets it come
to rest and writes the resting poses back. To make the scenes again:

    python3 scripts/make-scenes.py
    cmake --build build/rel --target smashwick-bake
    build/rel/app/smashwick-bake settle content/scenes/*.txt     # twice: the second pass
    build/rel/app/smashwick-bake settle content/scenes/*.txt     # starts from rest
    build/rel/app/smashwick-bake check content/scenes/*.txt      # every line must say 0 lost
    build/rel/app/smashwick-bake thumbnails content/scenes content/scenes/thumbnails

or pass the tool to this script, which runs those steps itself:

    python3 scripts/make-scenes.py --bake build/rel/app/smashwick-bake
"""

import argparse
import math
import os
import subprocess
import sys

GAP = 0.002
# Blocks follow the curve of the ground, so what holds a block up may sit a little lower than
# its highest support; settling closes such steps.
HOLD = 0.15
CENTRE = (0.0, -250.0)
GROUND_RADIUS = 245.0

# Unscaled sizes (width, height) of the block templates at rotation 0. A Rock is a circle of
# radius 0.5; it is stacked as its bounding square and only ever put on flat tops.
SIZES = {
    "Crate": (1.0, 1.0),
    "Log": (2.0, 0.5),
    "Plank": (2.0, 0.25),
    "Rock": (1.0, 1.0),
    "ConcretePillar": (0.5, 2.0),
    "ConcreteBlock": (1.0, 1.0),
}


def number(value):
    """The game's number format: %.7G in the C locale, never "-0"."""
    value = round(value, 6)
    if value == 0:
        return "0"
    return "%.7G" % value


def ground_top(x0, x1):
    """The highest point of the ground circle over [x0, x1]."""
    x = 0.0 if x0 <= 0.0 <= x1 else min(abs(x0), abs(x1))
    return CENTRE[1] + math.sqrt(GROUND_RADIUS**2 - x * x)


class Building:
    def __init__(self, name):
        self.name = name
        self.blocks = []  # (template, rotation quarter turns, sx, sy, x, y, x0, x1, y0, y1)

    def size(self, template, sx, sy, turned):
        w, h = SIZES[template]
        w, h = w * abs(sx), h * abs(sy)
        return (h, w) if turned else (w, h)

    def drop(self, template, x, sx=1.0, sy=1.0, turned=False):
        """Puts a block centred at x on whatever is highest below it; returns its top."""
        w, h = self.size(template, sx, sy, turned)
        x0, x1 = x - w / 2, x + w / 2
        floor = ground_top(x0, x1)
        for b in self.blocks:
            if b[6] < x1 - 1e-6 and b[7] > x0 + 1e-6:
                floor = max(floor, b[9])
        # A block must sit on what holds it up: its centre over the part of its span that rests
        # on something, or it tips over as soon as it is loaded.
        held = [(max(b[6], x0), min(b[7], x1)) for b in self.blocks
                if b[6] < x1 - 1e-6 and b[7] > x0 + 1e-6 and floor - b[9] < HOLD]
        if held and not min(h[0] for h in held) + 0.05 <= x <= max(h[1] for h in held) - 0.05:
            sys.exit("%s: %s at x %.3f would tip over (held from %.3f to %.3f at %.3f)"
                     % (self.name, template, x, min(h[0] for h in held),
                        max(h[1] for h in held), floor))
        y0 = floor + GAP
        self.blocks.append((template, turned, sx, sy, x, y0 + h / 2, x0, x1, y0, y0 + h))
        return y0 + h

    def row(self, template, left, count, sx=1.0, sy=1.0, turned=False):
        """`count` blocks side by side from the left edge `left`; returns the right edge."""
        w, _ = self.size(template, sx, sy, turned)
        x = left
        for _ in range(count):
            self.drop(template, x + w / 2, sx, sy, turned)
            x += w + GAP
        return x - GAP

    def centred_row(self, template, count, centre=0.0, sx=1.0, sy=1.0, turned=False):
        w, _ = self.size(template, sx, sy, turned)
        width = count * w + (count - 1) * GAP
        return self.row(template, centre - width / 2, count, sx, sy, turned)

    def bonded(self, template, count, centre=0.0, odd=False):
        """One course of `count` blocks; an odd course has a half block at each end, so its
        joints fall over the middle of the blocks below and the courses hold each other."""
        w, _ = self.size(template, 1.0, 1.0, False)
        if not odd:
            return self.centred_row(template, count, centre)
        left = centre - (count * w + (count - 1) * GAP) / 2
        right = self.row(template, left, 1, 0.5, 1.0) + GAP
        right = self.row(template, right, count - 1) + GAP
        return self.row(template, right, 1, 0.5, 1.0)

    def column(self, template, x, count, sx=1.0, sy=1.0, turned=False):
        for _ in range(count):
            self.drop(template, x, sx, sy, turned)

    def slab(self, width, height=0.5, x=0.0, template="ConcreteBlock"):
        w, h = SIZES[template]
        self.drop(template, x, width / w, height / h)

    def lines(self):
        out = []
        for template, turned, sx, sy, x, y, *_ in self.blocks:
            # A quarter turn about z: the quaternion (0, 0, sin 45, cos 45).
            w, z = (math.sqrt(0.5), math.sqrt(0.5)) if turned else (1.0, 0.0)
            fields = [template] + [number(v) for v in (w, z, sx, sy, x, y)]
            out.append("|".join(fields))
        return out


def spaced(count, step, centre=0.0):
    """Centres of `count` things `step` apart around `centre`."""
    first = centre - step * (count - 1) / 2
    return [first + i * step for i in range(count)]


def tower():
    # Storeys that narrow upwards, bonded courses, and one plank floor over each whole storey.
    b = Building("Tower")
    b.slab(6.5)
    for width in (5, 4, 3):
        for course in range(3):
            b.bonded("Crate", width, odd=course % 2 == 1)
        b.drop("Plank", 0, (width + 0.2) / 2, 1.0)
    for x in (-1.0, 1.0):
        b.drop("Crate", x)
    b.drop("Rock", 0.0)
    return b


def castle():
    b = Building("Castle")
    b.slab(19)
    for side in (-1, 1):
        x = side * 7.51
        for course in range(7):
            b.bonded("Crate", 3, x, odd=course % 2 == 1)
        b.drop("Crate", x - 1.001)
        b.drop("Crate", x + 1.001)
        b.drop("ConcretePillar", x)
        wall = side * 4.5
        for course in range(4):
            b.bonded("ConcreteBlock", 3, wall, odd=course % 2 == 1)
        b.drop("Crate", wall - 1.001)
        b.drop("Crate", wall + 1.001)
    # The keep: concrete on a stone floor, a log roof, a lookout.
    for course in range(6):
        b.bonded("ConcreteBlock", 4, odd=course % 2 == 1)
    b.drop("Log", 0, 2.1, 1.0)
    b.centred_row("Crate", 2)
    b.drop("ConcretePillar", 0)
    return b


def bridge():
    b = Building("Bridge")
    piers = spaced(5, 4)
    for x in piers:
        for _ in range(3):
            b.centred_row("ConcretePillar", 2, x)
    for left, right in zip(piers, piers[1:]):
        span = right - left - GAP
        b.drop("Log", (left + right) / 2, span / 2, 1.0)
    for x in spaced(8, 2.002):
        b.drop("Plank", x)
    for x in spaced(4, 3.5):
        b.drop("Crate", x)
    b.drop("Rock", -5.25 + 1.75)
    return b


def pyramid():
    b = Building("Pyramid")
    for width in range(15, 0, -1):
        b.centred_row("Crate", width)
    return b


def skyscraper():
    b = Building("Concrete Skyscraper")
    b.slab(10)
    for floor in range(6):
        for x in spaced(5, 2):
            b.drop("ConcretePillar", x)
        b.slab(8.7, 0.4)
    # The roof: a machine room, a mast.
    b.centred_row("ConcreteBlock", 3)
    b.slab(3.5, 0.3)
    b.column("ConcretePillar", 0, 2)
    return b


def log_cabin():
    b = Building("Log Cabin")
    b.slab(9.5, 0.5, template="Log")
    for course in range(8):
        if course % 2 == 0:
            b.centred_row("Log", 4)
        else:
            right = b.row("Log", -4.0, 1, 0.5, 1.0) + GAP
            right = b.row("Log", right, 3) + GAP
            b.row("Log", right, 1, 0.5, 1.0)
    # The roof: ever shorter logs, each resting on the one below.
    for step in range(9):
        length = 9.0 - step
        b.drop("Log", 0, length / 2, 1.0)
    b.column("Crate", 0.0, 2, 0.6, 0.6)
    return b


def temple():
    b = Building("Temple")
    for width in (15, 14, 13):
        b.slab(width)
    for x in spaced(7, 2):
        b.column("ConcretePillar", x, 3, 1.2, 1.0)
    b.slab(13.2, 0.6)
    b.slab(12.4, 0.4)
    for width in (11, 9, 7, 5, 3, 1):
        b.slab(width, 0.5)
    b.drop("Rock", -7.25, 0.4, 0.4)
    b.drop("Rock", 7.25, 0.4, 0.4)
    return b


def crate_stack():
    b = Building("Crate Stack")
    # A heap of crates, bonded so that no column stands on its own, lopsided to the right.
    for course, (count, centre) in enumerate(((11, 0), (10, 0.5), (9, 0), (8, 0.5), (6, 0.5),
                                              (5, 0), (3, 0.5), (2, 0))):
        b.bonded("Crate", count, centre, odd=course % 2 == 1)
    return b


def arch():
    b = Building("Arch")
    b.slab(13.5)
    for side in (-1, 1):
        for course in range(5):
            b.bonded("ConcreteBlock", 3, side * 4.5, odd=course % 2 == 1)
    # Corbelled halves: each course reaches 0.6 further in, until the two meet in the middle.
    for course in range(1, 6):
        inner = 3.0 - 0.6 * course + GAP / 2
        width = 6.0 - inner
        for side in (-1, 1):
            b.drop("ConcreteBlock", side * (inner + width / 2), width, 1.0)
    for x in spaced(6, 2):
        b.drop("Crate", x)
    return b


def lighthouse():
    b = Building("Lighthouse")
    b.slab(7)
    for width, courses in ((5, 4), (4, 3), (3, 3)):
        for course in range(courses):
            b.bonded("Crate", width, odd=course % 2 == 1)
    b.slab(4.2, 0.3)
    # The lamp room: posts at the corners, the lamp in the middle, a roof.
    b.drop("ConcretePillar", -1.6, 1.0, 0.8)
    b.drop("ConcretePillar", 1.6, 1.0, 0.8)
    b.drop("Rock", 0, 1.4, 1.4)
    b.drop("Plank", 0, 2.0, 1.0)
    b.drop("Crate", 0, 0.8, 0.8)
    return b


def wall():
    b = Building("Wall")
    for course in range(7):
        if course % 2 == 0:
            b.centred_row("Crate", 22)
        else:
            right = b.row("Crate", -11.0, 1, 0.5, 1.0) + GAP
            right = b.row("Crate", right, 21) + GAP
            b.row("Crate", right, 1, 0.5, 1.0)
    for x in spaced(11, 2.004):
        b.drop("ConcreteBlock", x)
    return b


def fortress():
    b = Building("Fortress")
    b.slab(21)
    for side in (-1, 1):
        x = side * 8.52
        for course in range(7):
            b.bonded("ConcreteBlock", 3, x, odd=course % 2 == 1)
        b.drop("ConcreteBlock", x - 1.001)
        b.drop("ConcreteBlock", x + 1.001)
        for course in range(5):
            b.bonded("Crate", 3, side * 5.51, odd=course % 2 == 1)
        b.drop("Rock", side * 5.51)
    # The keep: floors of pillars carrying one long log, a crate on each floor.
    for floor in range(2):
        for x in spaced(4, 2.5):
            b.drop("ConcretePillar", x)
        b.drop("Log", 0, 4.0, 1.0)
        b.centred_row("Crate", 2, 0, 0.8, 0.8)
    return b


def stone_circle():
    b = Building("Stone Circle")
    b.slab(19.5)
    # Trilithons: two uprights and a lintel, a second ring behind them.
    for x in spaced(4, 4):
        for post in (-1.0, 1.0):
            b.column("ConcretePillar", x + post, 2, 1.6, 1.0)
        b.drop("ConcreteBlock", x, 3.0, 0.7)
    for x in spaced(4, 4):
        b.drop("ConcreteBlock", x, 1.2, 0.5)
    for x in spaced(3, 4):
        b.drop("ConcretePillar", x, 1.0, 0.5)
    # Fallen stones at both ends.
    for x in (-8.6, 8.6):
        b.drop("ConcretePillar", x, 1.0, 1.0, turned=True)
        b.drop("ConcreteBlock", x, 0.8, 0.4)
    return b


BUILDINGS = [tower, castle, bridge, pyramid, skyscraper, log_cabin, temple, crate_stack, arch,
             lighthouse, wall, fortress, stone_circle]


def bake(tool, folder):
    files = sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".txt"))
    for command in (["settle"], ["settle"], ["check"]):
        subprocess.run([tool] + command + files, check=True)
    subprocess.run([tool, "thumbnails", folder, os.path.join(folder, "thumbnails")], check=True)


def main():
    parser = argparse.ArgumentParser(description="Writes the built-in scenes.")
    parser.add_argument("--bake", metavar="TOOL", help="the smashwick-bake program to settle the "
                        "scenes and render their thumbnails with")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "content", "scenes")
    os.makedirs(folder, exist_ok=True)
    for make in BUILDINGS:
        building = make()
        lines = building.lines()
        if not 30 <= len(lines) <= 400:
            sys.exit("%s has %d blocks; a built-in scene has 30 to 400" % (building.name, len(lines)))
        for *_, x0, x1, y0, y1 in building.blocks:
            if min(x0, -x1) < -12.5:
                sys.exit("%s reaches beyond the island (x %.2f to %.2f)" % (building.name, x0, x1))
        with open(os.path.join(folder, building.name + ".txt"), "w", newline="\n") as out:
            out.write("".join(line + "\n" for line in lines))
        print("%-22s %3d blocks, %.1f high" % (building.name, len(lines),
                                                max(b[9] for b in building.blocks) + 5))
    if args.bake:
        bake(args.bake, folder)


if __name__ == "__main__":
    main()
