// What a screen reader is told of the program's screen, derived from the cells the page's
// terminal shows (characters and PC colours) and its cursor: which menu item is lit, which
// field is asked and by which label, the answer given when the form moves on, and the title
// once. A screen is 25 rows of 80 cells, each [Unicode code point, PC foreground, PC
// background, blink]; rows and columns are counted from 1. It is plain script, so that the
// page loads it as it is and the tests require it in node.
(function (root, factory) {
  "use strict";
  if (typeof module === "object" && module.exports) module.exports = factory();
  else root.VornappScreenReading = factory();
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The menu's lit item: bright white on blue, the program's highlight.
  const HIGHLIGHT_FOREGROUND = 15;
  const HIGHLIGHT_BACKGROUND = 1;
  const PROMPT = "Press Enter!";
  const MENU_DOT = "\u00b7";  // code page 437's 250, which pads the menu's items
  const FIELD_FILL = /[\u25a0\s]+$/;  // an unanswered field's squares
  const LETTER = /[A-Za-z0-9]/;
  const isBox = (text) => /[\u2500-\u257f]/.test(text);
  const continues = (text) => text.startsWith("(");

  // The PC's colour numbers of the terminal's ANSI palette order.
  const ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7];
  function pcColour(isDefault, isPalette, value, fallback) {
    if (isDefault) return fallback;
    if (!isPalette || value > 15) return -1;
    return ANSI_TO_PC[value & 7] + (value & 8);
  }

  // A terminal's buffer (xterm.js's IBuffer) as a screen of 25 x 80 cells, and its cursor.
  function screenOf(buffer) {
    const cells = [];
    for (let row = 0; row < 25; ++row) {
      const line = buffer.getLine(row);
      const cellsOfRow = [];
      for (let column = 0; column < 80; ++column) {
        const cell = line && line.getCell(column);
        const chars = cell ? cell.getChars() : "";
        cellsOfRow.push([
          chars ? chars.codePointAt(0) : 0x20,
          cell ? pcColour(cell.isFgDefault(), cell.isFgPalette(), cell.getFgColor(), 7) : 7,
          cell ? pcColour(cell.isBgDefault(), cell.isBgPalette(), cell.getBgColor(), 0) : 0,
          cell && cell.isBlink() ? 1 : 0,
        ]);
      }
      cells.push(cellsOfRow);
    }
    return { cells: cells, cursor: [buffer.cursorY + 1, buffer.cursorX + 1] };
  }

  // Row `row`'s text from column `from` to column `to`, both included.
  function textOf(cells, row, from, to) {
    const line = cells[row - 1] || [];
    let text = "";
    for (let column = Math.max(1, from); column <= Math.min(to, line.length); ++column) {
      text += String.fromCodePoint(line[column - 1][0] || 0x20);
    }
    return text;
  }

  function menuOf(cells) {
    const items = [];
    for (let row = 1; row <= cells.length; ++row) {
      const text = textOf(cells, row, 1, 80);
      const match = /\u00b7+([^\u00b7]*[^\u00b7\s])\u00b7+/.exec(text);
      if (!match) continue;
      const first = text.indexOf(MENU_DOT) + 1;
      const [, foreground, background] = cells[row - 1][first - 1];
      items.push({ name: match[1].trim(),
                   lit: foreground === HIGHLIGHT_FOREGROUND && background === HIGHLIGHT_BACKGROUND });
    }
    const lit = items.findIndex((item) => item.lit);
    if (items.length < 2 || lit < 0) return null;
    return { kind: "menu", key: "menu " + lit,
             text: items[lit].name + ", " + (lit + 1) + " of " + items.length };
  }

  // The box edges around a column of a row: the nearest box-drawing cells either side.
  function edgesOf(cells, row, column) {
    let left = column - 1;
    while (left >= 1 && !isBox(textOf(cells, row, left, left))) --left;
    let right = column + 1;
    while (right <= 80 && !isBox(textOf(cells, row, right, right))) ++right;
    return { left: left, right: right };
  }

  // The field the cursor stands in: the cell after the "[" on its left, and the "]" after it.
  function fieldAt(cells, row, column) {
    const text = textOf(cells, row, 1, 80);
    const open = text.lastIndexOf("[", column - 2);
    if (open < 0) return null;
    const close = text.indexOf("]", open + 1);
    if (close < 0 || close + 1 < column) return null;
    return { row: row, start: open + 2, end: close };
  }

  // A field's words: what stands left of it inside its box; else the question or heading
  // above it (the lines of text up to a blank row), or the box's title, with the field's
  // line number where several share them. Words in brackets continue the label above them
  // ("3 VOUCHERS", then "(SYSOPS)").
  function labelOf(cells, field) {
    const edges = edgesOf(cells, field.row, field.start - 1);
    const own = textOf(cells, field.row, edges.left + 1, field.start - 2).trim();
    const nextRow = textOf(cells, field.row + 1, edges.left + 1, edges.right - 1);
    const nextOwn = nextRow.includes("[") ? nextRow.slice(0, nextRow.indexOf("[")).trim() : null;
    const nextShares = nextOwn !== null && (!LETTER.test(nextOwn) || continues(nextOwn));
    if (LETTER.test(own) && !continues(own)) return nextShares ? own + ", line 1" : own;
    let line = 1;
    const words = continues(own) ? [own] : [];
    let asked = false;
    for (let row = field.row - 1; row >= 1; --row) {
      const text = textOf(cells, row, edges.left + 1, edges.right - 1);
      if (text.includes("\u2500")) {
        if (asked) break;
        const title = /\u2561([^\u255e]*)\u255e/.exec(text);
        if (title) words.unshift(title[1].trim());
        break;
      }
      if (text.includes("[")) {
        if (asked) break;
        const before = text.slice(0, text.indexOf("[")).trim();
        ++line;
        if (continues(before)) {
          if (!words.includes(before)) words.unshift(before);
        } else if (LETTER.test(before)) {
          words.unshift(before);
          break;
        }
        continue;
      }
      if (!text.trim()) {
        if (asked) break;
        continue;
      }
      words.unshift(text.trim());
      asked = true;
    }
    const label = words.join(" ");
    return line > 1 || nextShares ? label + ", line " + line : label;
  }

  // What the screen is: the title, the menu with its lit item, a field being asked, or
  // something else (the rules, the members' list). `key` tells two states apart.
  function describe(screen) {
    const cells = screen.cells;
    for (let row = 1; row <= cells.length; ++row) {
      if (textOf(cells, row, 1, 80).includes(PROMPT)) {
        return { kind: "title", key: "title", text: "The title screen. " + PROMPT };
      }
    }
    const menu = menuOf(cells);
    if (menu) return menu;
    const [row, column] = screen.cursor;
    const field = fieldAt(cells, row, column);
    if (field) {
      const label = labelOf(cells, field);
      if (label) {
        return { kind: "field", key: "field " + field.row + " " + field.start, field: field,
                 label: label, text: label };
      }
    }
    return { kind: "other", key: "other", text: "" };
  }

  // What a field holds as answered: its text without the squares of its empty cells.
  function answerOf(screen, field) {
    return textOf(screen.cells, field.row, field.start, field.end).replace(FIELD_FILL, "");
  }

  // Decides what to announce as the screen changes: a state is told once it has been seen
  // on two looks in a row (so that a field being swept, or a menu being redrawn, is not),
  // and only when it differs from the last one told.
  class Announcer {
    constructor() {
      this.seen = null;
      this.told = null;
    }

    // The words for this look at the screen ("" for none), and whether the screen is still
    // settling (another look is worth making soon).
    look(screen) {
      const state = describe(screen);
      if (!this.seen || this.seen.key !== state.key) {
        this.seen = state;
        return { words: "", settling: true };
      }
      if (this.told && this.told.key === state.key) return { words: "", settling: false };
      const words = [];
      if (this.told && this.told.kind === "field" && state.kind === "field") {
        words.push(this.answered(screen));
      }
      if (state.text) words.push(state.text);
      this.told = state;
      return { words: words.join(". "), settling: false };
    }

    // The answer of the field last told, as the form has it now ("" when none was told).
    answered(screen) {
      if (!this.told || this.told.kind !== "field") return "";
      const answer = answerOf(screen, this.told.field).trim();
      return this.told.label + ": " + (answer || "left blank");
    }

    // Forgets every state, for a new session.
    reset() {
      this.seen = null;
      this.told = null;
    }
  }

  return { screenOf: screenOf, describe: describe, answerOf: answerOf, Announcer: Announcer };
});
