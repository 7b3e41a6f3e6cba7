#include "app/app.hpp"

int main() { vardelle::run(); }
