-- The plug-in's input controls on an Ardour plug-in insert, by the labels the plug-in gives them,
-- whichever format it came in; loaded by build-session.lua and reopen-session.lua:
--   local controls = dofile(".../strip-controls.lua")(processor, format)
-- returns a list of { label = ..., get = function() ... end, set = function(value) ... end,
-- default = ... }.
-- A VST3 shows its parameters to Ardour as control ports, whose values are normalised (0 to 1);
-- get reads the plug-in's own value, as Ardour's generic controls do. A plug-in built with the
-- framework's LV2 wrapper has no control ports: its parameters are LV2 properties, which Ardour
-- shows as property controls in the parameter's own units; get reads the control's value. Ardour's
-- own reset to defaults covers control ports only: a property control's default is given, to set.
return function(processor, format)
	local controls = {}
	local plugin = processor:to_insert():plugin(0)
	if format == "VST3" then
		local n = 0
		for i = 0, plugin:parameter_count() - 1 do
			if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
				local index = n
				controls[#controls + 1] = {
					label = plugin:parameter_label(i),
					get = function() return ARDOUR.LuaAPI.get_processor_param(processor, index, true) end,
					set = function(value) return ARDOUR.LuaAPI.set_processor_param(processor, index, value) end,
				}
				n = n + 1
			end
		end
	elseif format == "LV2" then
		local automatable = processor:to_automatable()
		for parameter in automatable:all_automatable_params():iter() do
			-- Ardour's Lua bindings name the plug-in's port controls (PluginAutomation) but not
			-- the property controls, the type after it.
			if parameter:type() == ARDOUR.AutomationType.PluginAutomation + 1 then
				local control = automatable:automation_control(parameter, false)
				controls[#controls + 1] = {
					-- The control's own name is "property-" and the property's URI.
					label = control:desc().label,
					default = control:normal(),
					get = function() return control:get_value() end,
					set = function(value)
						control:set_value(value, PBD.GroupControlDisposition.NoGroup)
						return true
					end,
				}
			end
		end
	else
		error("no plug-in format '" .. tostring(format) .. "'")
	end
	return controls
end
