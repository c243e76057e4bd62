// window.__SHELL__.shell: open(path, with) hands an address to the system's
// default handler; Command runs a program allowed by the shell scope.
if (window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__.plugin("shell", "shell", function (invoke) {
    var Child = function (pid) { this.pid = pid; };
    Child.prototype.write = function (data) {
      return invoke("stdin_write", { pid: this.pid, buffer: typeof data === "string" ? data : Array.from(data) });
    };
    Child.prototype.kill = function () { return invoke("kill", { cmd: "killChild", pid: this.pid }); };
    var Command = function (program, args, options) {
      this.program = String(program);
      this.args = args == null ? [] : Array.isArray(args) ? args.map(String) : [String(args)];
      this.options = options || {};
    };
    Command.create = function (program, args, options) { return new Command(program, args, options); };
    Command.prototype.execute = function () {
      return invoke("execute", { program: this.program, args: this.args, options: this.options });
    };
    Command.prototype.spawn = function () {
      return invoke("spawn", { program: this.program, args: this.args, options: this.options })
        .then(function (pid) { return new Child(pid); });
    };
    return {
      open: function (path, openWith) {
        return invoke("open", { path: String(path), with: openWith == null ? null : String(openWith) });
      },
      Command: Command,
      Child: Child,
    };
  });
}
