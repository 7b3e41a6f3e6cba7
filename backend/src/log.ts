// The service's output: one UTF-8 line per event on standard output, which the
// host copies into its log. Nothing secret is ever passed in here.

let write: (line: string) => void = (line) => {
  process.stdout.write(line + "\n");
};

/** Writes one line; line breaks inside the message become blanks. */
export function logLine(message: string): void {
  write(message.replace(/[\r\n]+/g, " "));
}

/** Routes log lines elsewhere (used by tests that run modules in-process). */
export function setLogWriter(writer: (line: string) => void): void {
  write = writer;
}
