#!/usr/bin/env python3
"""Turns what `kovra --show FILE --color=always` writes (UTF-8 with SGR colour sequences) into an
SVG picture of a terminal, for the README. The picture there was made so:

    kovra --import /tmp/DELKAR.DIR < doc/show-demo.txt    # an existing, empty /tmp/DELKAR.DIR
    LANG=C.UTF-8 kovra --show /tmp/DELKAR.DIR --color=always | doc/capture_show.py > doc/show.svg
"""
import html
import re
import sys

# The terminal colours the colour sequences name: the 16 of a common dark scheme.
PALETTE = {
    30: "#000000", 31: "#aa0000", 32: "#00aa00", 33: "#aa5500", 34: "#0000aa", 35: "#aa00aa", 36: "#00aaaa",
    37: "#aaaaaa", 90: "#555555", 91: "#ff5555", 92: "#55ff55", 93: "#ffff55", 94: "#5555ff", 95: "#ff55ff",
    96: "#55ffff", 97: "#ffffff",
}
DEFAULT_FG, DEFAULT_BG = "#d0d0d0", "#1e1e1e"
CELL_W, CELL_H, PAD = 8.4, 17, 12


def cells(line):
    """The characters of a line with their foreground, background and blink."""
    fg, bg, blink = DEFAULT_FG, None, False
    out = []
    for token in re.split(r"(\x1b\[[0-9;]*m)", line):
        if token.startswith("\x1b["):
            for code in [int(c) if c else 0 for c in token[2:-1].split(";")]:
                if code == 0:
                    fg, bg, blink = DEFAULT_FG, None, False
                elif code == 5:
                    blink = True
                elif code in PALETTE:
                    fg = PALETTE[code]
                elif 40 <= code <= 47:
                    bg = PALETTE[code - 10]
            continue
        out.extend((ch, fg, bg, blink) for ch in token)
    return out


def main():
    lines = [cells(line) for line in sys.stdin.read().rstrip("\n").split("\n")]
    cols = max((len(line) for line in lines), default=0)
    width, height = cols * CELL_W + 2 * PAD, len(lines) * CELL_H + 2 * PAD
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height:.0f}" '
           f'font-family="DejaVu Sans Mono, monospace" font-size="14">',
           f'<rect width="100%" height="100%" rx="6" fill="{DEFAULT_BG}"/>']
    for row, line in enumerate(lines):
        y = PAD + row * CELL_H
        for col, (ch, fg, bg, blink) in enumerate(line):
            x = PAD + col * CELL_W
            if bg is not None:
                svg.append(f'<rect x="{x:.1f}" y="{y}" width="{CELL_W + 0.2:.1f}" height="{CELL_H}" fill="{bg}"/>')
            if ch != " ":
                anim = '<animate attributeName="opacity" values="1;0;1" dur="1s" repeatCount="indefinite"/>' if blink else ""
                svg.append(f'<text x="{x:.1f}" y="{y + CELL_H - 4}" fill="{fg}">{html.escape(ch)}{anim}</text>')
    svg.append("</svg>")
    print("\n".join(svg))


if __name__ == "__main__":
    main()
