// The page's first script, in the oldest JavaScript so that every browser runs it: it checks
// what the terminal needs, then loads the terminal and the page's own script in turn, or
// tells a browser that lacks something why the page cannot work there.
(function () {
  "use strict";

  function fail() {
    document.getElementById("loading").hidden = true;
    document.getElementById("unsupported").hidden = false;
  }

  // Loads the scripts all at once and runs them in their order (a script added with async
  // off waits for those added before it), so that a slow link carries them side by side
  // rather than one round trip after another; `done` follows the last.
  function load(names, done) {
    var left = names.length;
    for (var at = 0; at < names.length; ++at) {
      var script = document.createElement("script");
      script.async = false;
      script.src = names[at];
      script.onload = function () {
        if (--left === 0) done();
      };
      script.onerror = fail;
      document.body.appendChild(script);
    }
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
  // The terminal's font (vornapp.css's face, the largest file) is asked for now, beside the
  // scripts, rather than once they have run.
  document.fonts.load("16px \"VORN DejaVu Sans Mono\"")["catch"](function () {});
  load(["syntax_check.js"], function () {
    if (!window.vornappSyntaxChecked) {
      fail();
      return;
    }
    load(["xterm.js", "screen_reading.js", "vornapp.js"], function () {});
  });
})();
