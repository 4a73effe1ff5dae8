// The page's first script, in the oldest JavaScript so that every browser runs it: it checks
// what the terminal needs, then loads the terminal and the page's own script in turn, or
// tells a browser that lacks something why the page cannot work there.
(function () {
  "use strict";

  function fail() {
    document.getElementById("loading").hidden = true;
    document.getElementById("unsupported").hidden = false;
  }

  // Loads the scripts one after another, each run before the next is asked for; `done`
  // follows the last.
  function load(names, done) {
    if (!names.length) {
      done();
      return;
    }
    var script = document.createElement("script");
    script.src = names[0];
    script.onload = function () { load(names.slice(1), done); };
    script.onerror = fail;
    document.body.appendChild(script);
  }

  var needed = typeof WebSocket === "function" && typeof ResizeObserver === "function" &&
    typeof TextEncoder === "function" && typeof Promise === "function" &&
    typeof window.matchMedia === "function" && typeof requestAnimationFrame === "function" &&
    !!document.fonts && typeof Array.prototype.at === "function" &&
    typeof Object.hasOwn === "function";
  if (!needed) {
    fail();
    return;
  }
  load(["syntax_check.js"], function () {
    if (!window.vornappSyntaxChecked) {
      fail();
      return;
    }
    load(["xterm.js", "screen_reading.js", "vornapp.js"], function () {});
  });
})();
