/*
 * Passes the command line to cases::run, whose result becomes the exit status.
 */
#include "kit/cases.h"

int main(int argc, char **argv)
{
    return cases::run(argc, argv);
}
