#include "MultibandComp.h"

MultibandComp::MultibandComp()
{
    // Fixed voicing: threshold dB, attack ms, release ms for the low, mid and high band.
    band[0] = {-21.8f, 156.0f, 364.0f};
    band[1] = {-23.2f, 102.0f, 282.0f};
    band[2] = {-22.0f, 79.5f, 219.0f};
}
