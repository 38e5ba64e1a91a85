#pragma once
// Every argument record of the chat tools, for the tool set that hands them to the model as
// parameter schemas (records::json_schema) and validates each call (parse_tool_args).
#include "chat/tool_args/asset_args.hpp"
#include "chat/tool_args/component_args.hpp"
#include "chat/tool_args/deck_read_args.hpp"
#include "chat/tool_args/element_content_args.hpp"
#include "chat/tool_args/element_style_args.hpp"
#include "chat/tool_args/outline_args.hpp"
#include "chat/tool_args/slide_args.hpp"
#include "chat/tool_args/strict_schema_model.hpp"
#include "chat/tool_args/theme_args.hpp"
#include "chat/tool_args/update_element_args.hpp"
