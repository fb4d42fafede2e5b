// quorvel: read-only NTFS data-recovery explorer.
#include <cstdio>
#include <string>

#include "app/app.h"

int main(int argc, char **argv)
{
    return QuorvelMain(argc, argv);
}
