// The terminal front end (ncursesw).
