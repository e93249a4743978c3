/*
 * Entry point that hands the whole process to run.
 */
#include "start.h"

int main() { quillory::host::run(); }
