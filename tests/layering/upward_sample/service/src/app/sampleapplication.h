// A header of the top room, for the layering check's own test.
#pragma once

int SampleApplication();
