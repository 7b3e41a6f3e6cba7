# The warnings every build of the program's own code uses, Linux and Windows.
set(VARDELLE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
