// embed turns a file's bytes into a userdata literal at compile time
var data = embed "embed_data.txt"
print(typeof data)
var again = embed "embed_data.txt"
print(data == data)
