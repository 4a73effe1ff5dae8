#!/usr/bin/env python3
"""Turns a captured terminal screen (text with SGR colour sequences, as `tmux capture-pane
-p -e` writes it) into a PNG in the PC's text-mode palette.

    ansi_to_png.py CAPTURE.txt OUT.png [COLUMNS ROWS]

Block elements, shades and the single-line box-drawing characters are drawn as shapes so
that neighbouring cells join up; every other character is drawn with DejaVu Sans Mono.
"""

import re
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_WIDTH, CELL_HEIGHT = 12, 24
FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

# The sixteen PC text colours.
PC_PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
# ANSI colour numbers 0-7 as PC colours (the two count red and blue the other way round).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = 7, 0

SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def ansi_colour(number):
    """A 0-255 colour index as a PC colour (the cube and grey ramp only roughly)."""
    if number < 8:
        return ANSI_TO_PC[number]
    if number < 16:
        return ANSI_TO_PC[number - 8] + 8
    return DEFAULT_FOREGROUND


def apply_sgr(parameters, state):
    codes = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            state.update(fg=DEFAULT_FOREGROUND, bg=DEFAULT_BACKGROUND, bold=False)
        elif code == 1:
            state["bold"] = True
        elif code == 22:
            state["bold"] = False
        elif 30 <= code <= 37:
            state["fg"] = ANSI_TO_PC[code - 30]
        elif code == 39:
            state["fg"] = DEFAULT_FOREGROUND
        elif 40 <= code <= 47:
            state["bg"] = ANSI_TO_PC[code - 40]
        elif code == 49:
            state["bg"] = DEFAULT_BACKGROUND
        elif 90 <= code <= 97:
            state["fg"] = ANSI_TO_PC[code - 90] + 8
        elif 100 <= code <= 107:
            state["bg"] = ANSI_TO_PC[code - 100] + 8
        elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            state["fg" if code == 38 else "bg"] = ansi_colour(codes[i + 2])
            i += 2
        i += 1


def parse(text, columns, rows):
    """The screen as rows of (character, foreground, background)."""
    blank = (" ", DEFAULT_FOREGROUND, DEFAULT_BACKGROUND)
    screen = [[blank] * columns for _ in range(rows)]
    state = {"fg": DEFAULT_FOREGROUND, "bg": DEFAULT_BACKGROUND, "bold": False}
    for row, line in enumerate(text.split("\n")[:rows]):
        column = 0
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                apply_sgr(match.group(1), state)
                at = match.end()
                continue
            match = OTHER_ESCAPE.match(line, at)
            if match:
                at = match.end()
                continue
            if column < columns:
                foreground = state["fg"]
                if state["bold"] and foreground < 8:
                    foreground += 8
                screen[row][column] = (line[at], foreground, state["bg"])
            column += 1
            at += 1
        # tmux leaves out trailing blanks; they keep the colours in force.
        for rest in range(column, columns):
            screen[row][rest] = (" ", state["fg"], state["bg"])
    return screen


def shade_on(level, x, y):
    """Whether pixel (x, y) of a cell is lit in shade 1, 2 or 3 (light, medium, dark)."""
    bx, by = x // 2, y // 2
    if level == 2:
        return (bx + by) % 2 == 0
    sparse = by % 2 == 0 and (bx + by // 2) % 2 == 0
    return sparse if level == 1 else not (by % 2 == 1 and (bx + by // 2) % 2 == 1)


BOX_ARMS = {  # left, right, up, down
    "─": "lr", "│": "ud", "┌": "rd", "┐": "ld", "└": "ru", "┘": "lu", "╡": "udL", "╞": "udR",
}


def draw_cell(draw, font, left, top, character, foreground, background):
    w, h = CELL_WIDTH, CELL_HEIGHT
    draw.rectangle([left, top, left + w - 1, top + h - 1], fill=background)
    if character == " ":
        return
    blocks = {
        "█": (0, 0, w, h), "▀": (0, 0, w, h // 2), "▄": (0, h // 2, w, h),
        "▌": (0, 0, w // 2, h), "▐": (w // 2, 0, w, h),
    }
    if character in blocks:
        x0, y0, x1, y1 = blocks[character]
        draw.rectangle([left + x0, top + y0, left + x1 - 1, top + y1 - 1], fill=foreground)
    elif character in "░▒▓":
        level = "░▒▓".index(character) + 1
        for y in range(h):
            for x in range(w):
                if shade_on(level, x, y):
                    draw.point((left + x, top + y), fill=foreground)
    elif character == "■":
        draw.rectangle([left + 3, top + 8, left + w - 4, top + h - 9], fill=foreground)
    elif character in BOX_ARMS:
        arms = BOX_ARMS[character]
        mx, my = left + w // 2, top + h // 2
        if "l" in arms:
            draw.line([left, my, mx, my], fill=foreground, width=2)
        if "r" in arms:
            draw.line([mx, my, left + w, my], fill=foreground, width=2)
        if "u" in arms:
            draw.line([mx, top, mx, my], fill=foreground, width=2)
        if "d" in arms:
            draw.line([mx, my, mx, top + h], fill=foreground, width=2)
        if "L" in arms or "R" in arms:
            x0, x1 = (left, mx) if "L" in arms else (mx, left + w)
            draw.line([x0, my - 3, x1, my - 3], fill=foreground, width=2)
            draw.line([x0, my + 3, x1, my + 3], fill=foreground, width=2)
    else:
        draw.text((left + w // 2, top + h // 2), character, font=font, fill=foreground,
                  anchor="mm")


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    columns, rows = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (80, 25)
    with open(sys.argv[1], encoding="utf-8") as capture:
        screen = parse(capture.read(), columns, rows)
    image = Image.new("RGB", (columns * CELL_WIDTH, rows * CELL_HEIGHT))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT_PATH, 19)
    for row, cells in enumerate(screen):
        for column, (character, foreground, background) in enumerate(cells):
            draw_cell(draw, font, column * CELL_WIDTH, row * CELL_HEIGHT, character,
                      PC_PALETTE[foreground], PC_PALETTE[background])
    image.save(sys.argv[2])


if __name__ == "__main__":
    main()
