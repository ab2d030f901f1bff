// The main of a test program that has none of its own.
#include "parvello_test.h"

int main(int argc, char** argv) {
    return parvello_test::run(argc, argv);
}
