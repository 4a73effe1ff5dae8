// Runs only where the browser reads the newest syntax the terminal's script is written in
// (a class's static block: Chrome 94, Firefox 93, Safari 16.4); elsewhere it is a syntax
// error and the mark stays unset.
class SyntaxCheck {
  static {
    window.vornappSyntaxChecked = true;
  }
}
