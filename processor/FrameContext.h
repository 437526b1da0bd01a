#pragma once

class QuelfaProcessor;
class BleedModel;
struct SourceProfile;

/** What every spectral frame of one block needs; built once per block. */
struct FrameContext
{
    QuelfaProcessor& processor;
    const SourceProfile& profile;
    const bool& modelLoaded;
    const float (&modelControl)[2]; // { modelActive, modelFloor }
    BleedModel& model;
    const float& amount;            // the De-Bleed amount, 0..1
};
