// The courier form's answers as the node tests that type into a bare session send them
// (plain ASCII, one a field), and the application file they make. The browser's answers,
// with characters beyond ASCII, are courier_form.mjs's.
export const PLAIN_ANSWERS = Object.freeze([
  "Rat", "19", "M", "555-014-2281", "Rene Lagrange", "7", "The Flying Dutchman 2o1/555",
  "Nightshade Inn #2", "Lost Carrier Lounge", "Sysop Kestrel", "", "Mr. Freon", "12", "300",
  "YES", "Calls any hour at 9600 baud!", "Second line", "", "Third line", "Fourth line",
  "Fifth line", "Sixth line", "Last line, bye!",
]);

// The file the program writes for plain `answers` to the courier form.
export function plainApplicationFile(answers) {
  return Buffer.from(
    ["1", "Coder Application Form", ...answers].map((line) => `${line}\r\n`).join(""), "latin1");
}
