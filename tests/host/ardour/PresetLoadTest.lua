-- A user preset of the plug-in loaded in Ardour's headless Lua host, as a user saves
-- one with "+" in the plug-in window, changes a dial and picks the preset from the
-- list. Ardour holds a lock of its own while it loads a preset into the plug-in.
--
-- Usage: ardour7-lua PresetLoadTest.lua <folder for the session, not yet made>
-- Prints the outcome; exits with 1 when a step fails. A plug-in that calls back
-- into Ardour from inside the load never returns from it.

local sessionFolder = arg[1]

local function fail (message)
	print ("FAILED: " .. message)
	os.exit (1)
end

if not sessionFolder then
	fail ("no folder for the session given")
end

-- No sound card: the dummy backend runs the process callbacks on a timer.
ARDOUR.config ():set_hide_dummy_backend (false)

if not AudioEngine:set_backend ("None (Dummy)", "", "") then
	fail ("Ardour has no dummy audio backend")
end

if not create_session (sessionFolder, "PresetLoad", 48000) then
	fail ("Ardour made no session in " .. sessionFolder)
end

local track = Session:new_audio_track (2, 2, nil, 1, "Audio", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local insert = ARDOUR.LuaAPI.new_plugin (Session, "corvaLumTidex", ARDOUR.PluginType.VST3, "")

if insert:isnil () then
	fail ("Ardour found no VST3 plug-in corvaLumTidex")
end

if track:add_processor_by_index (insert, 0, nil, true) ~= 0 then
	fail ("the plug-in could not be added to the track")
end

local plugin = insert:to_insert ():plugin (0)

local function parameterIndex (label)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then
			return i
		end
	end

	fail ("the plug-in has no parameter " .. label)
end

-- Normalised values, apart from the defaults and from each other.
local presetValues = { mix = 0.25, recirculation = 0.6, damping = 0.9 }
local otherValues  = { mix = 0.75, recirculation = 0.2, damping = 0.1 }

local function valueOf (label)
	return ARDOUR.LuaAPI.get_processor_param (insert, parameterIndex (label))
end

local function setValues (values)
	for label, value in pairs (values) do
		ARDOUR.LuaAPI.set_processor_param (insert, parameterIndex (label), value)
	end

	-- Ardour hands the values to the plug-in's processor in its next process calls.
	if not ARDOUR.LuaAPI.wait_for_process_callback (8, 10000) then
		fail ("the audio engine does not process")
	end
end

local function holds (values)
	for label, value in pairs (values) do
		if math.abs (valueOf (label) - value) > 0.005 then
			return false
		end
	end

	return true
end

local function describe (values)
	local text = ""

	for label, value in pairs (values) do
		text = text .. string.format (" %s %.3f (preset %.3f)", label, valueOf (label), value)
	end

	return text
end

setValues (presetValues)
local saved = plugin:save_preset ("Loaded in a test")

if not (saved.valid and saved.user) then
	fail ("the user preset was not saved")
end

setValues (otherValues)

if not holds (otherValues) then
	fail ("the changed values did not take:" .. describe (otherValues))
end

local picked = plugin:preset_by_label ("Loaded in a test")

if not (picked and picked.valid) then
	fail ("the saved preset is not in the plug-in's list")
end

if not plugin:load_preset (picked) then
	fail ("Ardour could not load the preset")
end

-- Ardour reads the values back when the plug-in tells it that they changed, which
-- it does once the load has returned.
local deadline = ARDOUR.LuaAPI.monotonic_time () + 30 * 1000 * 1000

while not holds (presetValues) do
	if ARDOUR.LuaAPI.monotonic_time () > deadline then
		fail ("the preset's values did not arrive:" .. describe (presetValues))
	end

	ARDOUR.LuaAPI.usleep (10000)
end

print ("The preset loaded and its values arrived:" .. describe (presetValues))
close_session ()
