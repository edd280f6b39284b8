// The whole library: types, reader and writer.
#pragma once

#include "sps/layout.hpp"
#include "sps/reader.hpp"
#include "sps/types.hpp"
#include "sps/writer.hpp"
