// Which paths the root layout keeps apart from the main layout: the extra
// windows (quick add, notes) under /window/ and the bare pages under /auth/.
// Everything else is the main window, which shows the sign-in page while
// nobody is signed in. The first script reads the same rules to draw that
// page before React has loaded, so they import nothing.

export function isWindowPath(path: string): boolean {
  return path.startsWith('/window/');
}

export function isPublicPath(path: string): boolean {
  return path.startsWith('/auth/');
}
